#pragma once

#include <QMargins>
#include <QSize>

namespace tavrel {

// Window sizes are designed as outer sizes, frame and title bar included. The client area the
// controls are laid out in is the outer size less this frame.
inline constexpr QMargins kDesignFrame{3, 27, 3, 3};
inline constexpr QSize kLoginWindowSize{800, 400};
inline constexpr QSize kMainWindowSize{885, 405};

inline QSize clientSize(QSize outer)
{
    return outer.shrunkBy(kDesignFrame);
}

inline const char* const kWindowTitle = "岚桉_奇林王国脱机辅助 4.3";

} // namespace tavrel
