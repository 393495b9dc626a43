// The modifier text shown in the tray's labels and tooltip. It is only a
// label: the tray items carry no accelerators. On Linux "Cmd" is the Super key.
#pragma once

#include <string>
#include <string_view>

namespace zelkor {

inline constexpr std::string_view MOD_LABEL = "Cmd+Shift";

// The template with its "{}" replaced by MOD_LABEL.
inline std::string with_mod_label(std::string_view text_template) {
  std::string text(text_template);
  if (auto at = text.find("{}"); at != std::string::npos) text.replace(at, 2, MOD_LABEL);
  return text;
}

}  // namespace zelkor
