#pragma once

#include <string>

namespace flc::service {

/// Where copied text goes; the program's implementation puts it on the desktop clipboard.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    /// Plain 8-bit text; returns false when the clipboard could not take it.
    virtual bool setText(const std::string& text) = 0;
};

} // namespace flc::service
