/*
 * Converts a chart point to JSON and back under the same two member names, "label" and "value".
 */
#include "chart_datum.h"

namespace corvena {

Json ChartDatum::toJson() const {
    Json object = Json::object();
    object["label"] = json::toStd(label);
    object["value"] = value;
    return object;
}

ChartDatum ChartDatum::fromJson(const Json& object) {
    // Comes before the members are read; an absent label then becomes empty and an absent value 0.
    json::requireObject(object, "chart point");
    return ChartDatum{json::string(object, "label", QString()), json::number(object, "value", 0)};
}

} // namespace corvena
