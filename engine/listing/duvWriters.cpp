#include "engine/listing/duvWriters.h"

#include "engine/listing/duvFormats.h"

std::unique_ptr<TCompBase> CreateWriter(TArcType type) {
    const TFormat *f = FormatOf(type);
    return f && CanWrite(*f) && InArcSet(f->writes, type) ? f->writer() : nullptr;
}

bool WriterExists(TArcType type) {
    const TFormat *f = FormatOf(type);
    return f && CanWrite(*f) && InArcSet(f->writes, type);
}
