#pragma once

// Method lookup and message sending. A send may run guest code that sends
// further messages; no table is held across a call into guest code. A stop
// the guest records stays in the record and ends the send.

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "objc/objc_state.h"

struct Cpu;

namespace zuk::run {

struct RuntimeState;

enum class SendKind : uint32_t {
  // r0 receiver, r1 selector, arguments from r2.
  Plain = 0,
  // r0 the structure's address, r1 receiver, r2 selector, arguments from r3.
  Stret = 1,
  // r0 the address of {receiver, class}, r1 selector, arguments from r2;
  // the lookup starts at the class's superclass.
  Super = 2,
};

// The method for the class (or metaclass) and selector: the game's, a host
// version, or none; the answer is cached, none too.
MethodLookup lookup_method(RuntimeState& state, uint32_t cls, uint32_t selector);

// What a send that finds no method does: files the miss for the report and
// answers 0 (the receiver for an init). For rows whose methods come later.
uint32_t answer_missing_method(RuntimeState& state, Cpu& cpu, const HostCall& call);

// Performs the message whose registers are in the record.
void objc_send(RuntimeState& state, Cpu& cpu, SendKind kind);

// Sends +initialize to the class once, superclasses first.
void send_initialize(RuntimeState& state, Cpu& cpu, uint32_t cls);

// Sends the message by name with up to two argument words in r2 and r3 and
// gives r0; r0-r3, r12 and lr are as they were afterwards. More words stop
// the program with "send: too many arguments".
uint32_t send_message(RuntimeState& state, Cpu& cpu, uint32_t receiver, std::string_view selector,
                      std::initializer_list<uint32_t> args = {});

}  // namespace zuk::run
