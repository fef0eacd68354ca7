// The process services object. It owns what the whole process must set up once for the media
// objects; on this platform there is no component runtime to initialise, so it keeps its flags
// word and its log lines and initialises nothing.
//
// Threads: constructed and destroyed on the UI thread at start-up and shutdown.
#pragma once

#include <cstdint>

class Core {
public:
    static constexpr uint32_t kInitCom = 1; // this object set up the component runtime

    explicit Core(uint32_t flags);
    ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    static Core* GetInstance();
    uint32_t Flags() const { return flags; }

private:
    uint32_t flags; // kInitCom; no other bit has a meaning
    bool registered = false;
};
