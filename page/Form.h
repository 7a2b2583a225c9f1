#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// A form (application/x-www-form-urlencoded) as a browser or a script sends it: its fields by
// name, each once and none but `names`, the first (the transmitter) given and without "="; or why
// not.
std::variant<std::vector<std::optional<std::string>>, std::string> FormFields(
    std::string_view body, std::initializer_list<std::string_view> names);
