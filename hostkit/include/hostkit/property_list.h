// The property list a module declares about itself, read from the module
// file before any of its code runs.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "kx_properties.h"

namespace hostkit {

// Reads and validates the property list of the module file at `path`.
// Returns nullopt with the reason in `error` when the file has none, or when
// the record is malformed (wrong magic, size or format, unterminated text,
// not a video effect, no entry point).
std::optional<KxPropertyList> ReadPropertyList(const std::string& path, std::string* error);

// Checks a record already in memory; empty when it is valid, else the reason.
std::string ValidatePropertyList(const KxPropertyList& list);

// "9.0.0.247" and "9.0.0".
std::string FileVersionText(const KxPropertyList& list);
std::string ProductVersionText(const KxPropertyList& list);

// A human-readable listing of every property, one per line; the name and
// the category as `shown` gives them (a host's text for their keys), else
// as the module wrote them.
std::string FormatPropertyList(const KxPropertyList& list,
                               const std::function<std::string(const char*)>& shown = {});

}  // namespace hostkit
