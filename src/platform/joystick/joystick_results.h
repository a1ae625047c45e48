// Result codes of the controller layer: the numbers the program's controller messages name.
#pragma once

#include <cstdint>

namespace platform {

constexpr int32_t Code(uint32_t bits) { return static_cast<int32_t>(bits); }

constexpr int32_t JoyOk = 0;
constexpr int32_t JoyUnsupported = Code(0x80004001u);
constexpr int32_t JoyGeneric = Code(0x80004005u);
constexpr int32_t JoyUnplugged = Code(0x80040209u);
constexpr int32_t JoyNotFound = Code(0x80070002u);
constexpr int32_t JoyAccessDenied = Code(0x80070005u);
constexpr int32_t JoyNotAcquired = Code(0x8007000Cu);
constexpr int32_t JoyOutOfMemory = Code(0x8007000Eu);
constexpr int32_t JoyNotInitialised = Code(0x80070015u);
constexpr int32_t JoyInputLost = Code(0x8007001Eu);
constexpr int32_t JoyInvalidParam = Code(0x80070057u);

}  // namespace platform
