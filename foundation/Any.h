// A holder of one value of any type (or nothing), and the checked cast out of it.
#pragma once

#include "foundation/Report.h"

#include <any>

using Any = std::any;

// The held value when `operand` holds exactly a T; null otherwise. A null operand is a failed check.
template <class T>
T* AnyCast(Any* operand)
{
    if (!REPORT_ASSERT(operand)) {
        return nullptr;
    }
    return std::any_cast<T>(operand);
}

template <class T>
const T* AnyCast(const Any* operand)
{
    if (!REPORT_ASSERT(operand)) {
        return nullptr;
    }
    return std::any_cast<T>(operand);
}
