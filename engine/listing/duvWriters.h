// The writers by archive type: one table that the window and kvarn-cli use
// to pick the component that creates or updates an archive. A format plugs
// in by adding its line to the table in duvWriters.cpp.
#pragma once

#include <memory>

#include "engine/core/duvBase.h"

// A new writer for the type, or nullptr when no writer handles it.
std::unique_ptr<TCompBase> CreateWriter(TArcType type);
// Whether CreateWriter answers for the type.
bool WriterExists(TArcType type);
