// Host of the core tests' precompiled header; it compiles nothing of its own.
