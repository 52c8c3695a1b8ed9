#pragma once

namespace corvena {

struct AppTheme;
class Desktop;

// What every view is given besides its controller: the theme and the door to the desktop
// (default browser, default application).
struct ViewContext {
    const AppTheme& theme;
    Desktop& desktop;
};

} // namespace corvena
