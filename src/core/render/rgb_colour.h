#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace corvena {

// A colour of a render request: red, green and blue, eight bits each. Each renderer writes it
// the way its tool reads colours.
class RgbColour {
public:
    constexpr RgbColour() = default;
    // The low 24 bits; an alpha above them (a palette's 0xAARRGGBB) is dropped.
    explicit constexpr RgbColour(quint32 rgb)
        : m_rgb(rgb & 0xFFFFFFu) {}

    // Six hexadecimal digits, optionally led by "#" or "0x" ("22d3ee", "#22D3EE", "0x22d3ee");
    // none for any other text.
    static std::optional<RgbColour> fromHex(const QString& text);

    constexpr quint32 rgb() const { return m_rgb; }
    // "22D3EE": six upper-case hexadecimal digits, as the tools are given it after their prefix.
    QString hex() const;

    bool operator==(const RgbColour&) const = default;

private:
    quint32 m_rgb = 0;
};

} // namespace corvena
