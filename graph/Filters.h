// The filter classes every graph of ours can create by class id.
#pragma once

// Makes the platform's own filters (camera, converters, file source) and the recorder's sample
// grabber and file capturer creatable by class. Called once at start-up, after the core exists.
void RegisterFilters();

// The playback graph's reader and bitmap sink alone (part of RegisterFilters).
void RegisterPlaybackFilters();
