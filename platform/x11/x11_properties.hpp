#pragma once
// Reading window properties of the usual two formats. A property that is missing, of another
// type or format, or on a window that has gone reads as empty (callers trap the X errors).
#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace orvel {

// A property of 32-bit items (which Xlib hands out as longs); type may be AnyPropertyType.
std::vector<unsigned long> cardinalProperty(Display* x, Window window, Atom property, Atom type);
// A property of 8-bit items, at most maximumBytes of it.
std::string textProperty(Display* x, Window window, Atom property, Atom type,
                         long maximumBytes = 16384);

}  // namespace orvel
