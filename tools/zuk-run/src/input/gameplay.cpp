#include "input/gameplay.h"

namespace zuk::run {

// TODO: plays nothing until the gameplay controls exist.
void handle_gameplay_input(RuntimeState&, Cpu&, InputState&, uint64_t, bool) {}
void tap_finger5(RuntimeState&, Cpu&, InputState&, float, float) {}

}  // namespace zuk::run
