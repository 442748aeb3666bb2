#pragma once

// The records of the 32-bit Objective-C ABI that the compiler leaves in the
// game's __DATA and that the runtime lays out for its own classes: the byte
// offset of each field from the record's start, and the record's size.
// Pointers and words are 4 bytes.

#include <cstdint>

namespace zuk::objc_abi {

// A class or a metaclass (objc_class).
inline constexpr uint32_t CLASS_ISA = 0;
inline constexpr uint32_t CLASS_SUPERCLASS = 4;
inline constexpr uint32_t CLASS_CACHE = 8;
inline constexpr uint32_t CLASS_VTABLE = 12;
// The class data: its class_ro record, flags in the low bits.
inline constexpr uint32_t CLASS_DATA = 16;
inline constexpr uint32_t CLASS_SIZE = 20;
inline constexpr uint32_t CLASS_DATA_FLAG_BITS = 3;

// The read-only class data (class_ro_t).
inline constexpr uint32_t CLASS_RO_FLAGS = 0;
inline constexpr uint32_t CLASS_RO_INSTANCE_START = 4;
inline constexpr uint32_t CLASS_RO_INSTANCE_SIZE = 8;
inline constexpr uint32_t CLASS_RO_IVAR_LAYOUT = 12;
inline constexpr uint32_t CLASS_RO_NAME = 16;
inline constexpr uint32_t CLASS_RO_BASE_METHODS = 20;
inline constexpr uint32_t CLASS_RO_BASE_PROTOCOLS = 24;
inline constexpr uint32_t CLASS_RO_IVARS = 28;
inline constexpr uint32_t CLASS_RO_WEAK_IVAR_LAYOUT = 32;
inline constexpr uint32_t CLASS_RO_BASE_PROPERTIES = 36;
inline constexpr uint32_t CLASS_RO_SIZE = 40;

// A method list (method_list_t): this header, then `count` entries of the
// entry size, which keeps flags in its low bits.
inline constexpr uint32_t METHOD_LIST_ENTRY_SIZE = 0;
inline constexpr uint32_t METHOD_LIST_COUNT = 4;
inline constexpr uint32_t METHOD_LIST_HEADER_SIZE = 8;
inline constexpr uint32_t METHOD_LIST_FLAG_BITS = 3;

// One method (method_t): selector name, type encoding, implementation.
inline constexpr uint32_t METHOD_NAME = 0;
inline constexpr uint32_t METHOD_TYPES = 4;
inline constexpr uint32_t METHOD_IMP = 8;
inline constexpr uint32_t METHOD_SIZE = 12;

// An ivar list (ivar_list_t): this header, then `count` entries of the
// entry size.
inline constexpr uint32_t IVAR_LIST_ENTRY_SIZE = 0;
inline constexpr uint32_t IVAR_LIST_COUNT = 4;
inline constexpr uint32_t IVAR_LIST_HEADER_SIZE = 8;

// One ivar (ivar_t): the address of its offset word, name, type encoding,
// alignment, size.
inline constexpr uint32_t IVAR_OFFSET = 0;
inline constexpr uint32_t IVAR_NAME = 4;
inline constexpr uint32_t IVAR_TYPE = 8;
inline constexpr uint32_t IVAR_ALIGNMENT = 12;
inline constexpr uint32_t IVAR_SIZE = 16;
inline constexpr uint32_t IVAR_RECORD_SIZE = 20;

// A category (category_t). clang writes more words after these; nothing
// reads them.
inline constexpr uint32_t CATEGORY_NAME = 0;
inline constexpr uint32_t CATEGORY_CLASS = 4;
inline constexpr uint32_t CATEGORY_INSTANCE_METHODS = 8;
inline constexpr uint32_t CATEGORY_CLASS_METHODS = 12;
inline constexpr uint32_t CATEGORY_PROTOCOLS = 16;
inline constexpr uint32_t CATEGORY_PROPERTIES = 20;

}  // namespace zuk::objc_abi
