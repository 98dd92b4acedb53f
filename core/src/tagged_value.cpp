#include "core/tagged_value.h"

namespace core {

bool tagged_value_eq(const TaggedValue& a, const TaggedValue& b) {
    return a == b;
}

}  // namespace core
