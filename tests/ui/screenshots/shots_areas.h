#pragma once

#include "shot_sheet.h"

namespace corvena::shots {

// Every area's shots; an area adds one function here and defines it in its own file.
void addAccountShots(ShotSheet& sheet);
void addHomeShots(ShotSheet& sheet);
void addSettingsShots(ShotSheet& sheet);
void addStudioShots(ShotSheet& sheet);

inline constexpr void (*areas[])(ShotSheet&) = {
    addAccountShots,
    addHomeShots,
    addSettingsShots,
    addStudioShots,
};

} // namespace corvena::shots
