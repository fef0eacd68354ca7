// Registers the platform's own filters with the class registry: the video capture filter, the
// colour converter that intelligent connection may insert, and the ".avi"/".wmv" file source.
// Called once at start-up (and by tests) before any graph is built; calling again is harmless.
#pragma once

void RegisterPlatformFilters();
