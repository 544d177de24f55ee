// What `korset list` shows of a set: its volumes, the bill, and the bill's
// visuals and list records in walk order with, for each listed file, the
// name looked for, its kind, its size and the volumes holding its parts;
// as text for people or as one JSON document for scripts.
#pragma once

#include <string>

#include "korset/set_view.h"

namespace kor::korset {

std::string list_text(const SetView& view);
std::string list_json(const SetView& view);

}  // namespace kor::korset
