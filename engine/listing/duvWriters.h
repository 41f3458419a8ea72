// The writers by archive type, read from the format table (duvFormats): the
// window and kvarn-cli pick the component that creates or updates an archive
// here.
#pragma once

#include <memory>

#include "engine/core/duvBase.h"

// A new writer for the type, or nullptr when no writer handles it.
std::unique_ptr<TCompBase> CreateWriter(TArcType type);
// Whether CreateWriter answers for the type.
bool WriterExists(TArcType type);
