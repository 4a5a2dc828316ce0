#pragma once

#include "service/Clipboard.h"

namespace flc::platform {

/// The desktop clipboard, as plain 8-bit text.
class QtClipboard final : public service::Clipboard {
public:
    bool setText(const std::string& text) override;
};

} // namespace flc::platform
