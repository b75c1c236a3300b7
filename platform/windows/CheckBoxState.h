// CheckBoxState.h — the three states of a check box.
#pragma once

#include <cstdint>

enum class TCheckBoxState : uint8_t { cbUnchecked, cbChecked, cbGrayed };
