// The cursor the enumerators (pins, media types, filters) share over their fixed lists: Next
// hands out up to a count of items, Skip moves on, Reset starts again.
#pragma once

#include "media/framework/Types.h"

#include <cstddef>

class EnumCursor {
public:
    // take(index, slot) fills one out slot from item index; false stops the handing out there.
    template <class Slot, class Take>
    HRESULT Next(size_t size, ULONG count, Slot* out, ULONG* fetched, Take take)
    {
        if (!out) {
            return E_POINTER;
        }
        ULONG taken = 0;
        while (taken < count && position < size) {
            if (!take(position++, out[taken])) {
                break;
            }
            ++taken;
        }
        if (fetched) {
            *fetched = taken;
        }
        return taken == count ? S_OK : S_FALSE;
    }

    HRESULT Skip(size_t size, ULONG count)
    {
        position += count;
        if (position > size) {
            position = size;
            return S_FALSE;
        }
        return S_OK;
    }

    void Reset() { position = 0; }

private:
    size_t position = 0; // index of the next item handed out
};
