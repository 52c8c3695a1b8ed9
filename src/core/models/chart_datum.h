#pragma once

#include "json/json_fields.h"

#include <QString>

namespace corvena {

// One point of a chart scene.
struct ChartDatum {
    QString label;
    double value = 0;

    Json toJson() const;
    static ChartDatum fromJson(const Json& object);

    bool operator==(const ChartDatum&) const = default;
};

} // namespace corvena
