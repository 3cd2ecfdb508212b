// Shared by the file-system, path, tty and system-information exports: text
// arguments, error values named after the operation, and result builders.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/runtime/values.h"

namespace kiv::rt::fs {

// The argument as a path or text: UTF-8 without NUL (a NUL would cut a path
// short at the system call); nothing otherwise.
std::optional<std::string> path_text(const void* arg);

// "{op}: {detail}"
TaggedVal* op_error(std::string_view op, std::string_view detail);
// "{op}: {path}: {operating-system text}"
TaggedVal* os_path_error(std::string_view op, std::string_view path, int err);
// "{op}: invalid path"
TaggedVal* invalid_path(std::string_view op);

TaggedVal* string_value(std::string_view text);
// A tagged String array of the texts, in order.
ArrayHeader* string_array(const std::vector<std::string>& texts);
TaggedVal* string_array_value(const std::vector<std::string>& texts);
// A UInt8 array holding the bytes.
TaggedVal* byte_array_value(std::string_view bytes);
// The bytes of a UInt8 or Int8 array argument (an Array box or a bare header);
// a tagged array contributes the low byte of each integer slot.
std::optional<std::string> byte_array_bytes(const void* arg);
// The String elements of an array argument; nothing when it is not an array
// of strings.
std::optional<std::vector<std::string>> string_array_texts(const void* arg);

// $TMPDIR when it is set and not empty, else "/tmp".
std::string system_temp_dir();

}  // namespace kiv::rt::fs
