#pragma once

namespace corvena {

// The three views of the signed-in shell, in this order.
enum class AppView { home, studio, settings };

} // namespace corvena
