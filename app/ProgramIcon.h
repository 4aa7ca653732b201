#pragma once

#include <QIcon>

namespace kelo {

// The program icon IDR_MAINFRAME: one 128 x 128 image built into the executable.
QIcon ProgramIcon();

}  // namespace kelo
