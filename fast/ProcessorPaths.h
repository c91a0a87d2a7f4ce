// Which of the processor's fast paths this run takes. Every piece of code with
// a path for some processors (vector steps, the AES round instructions) asks
// here, once before its loop, so that one switch sends the whole program down
// the plain paths: KESTRUN_PLAIN_PATHS=1 in the environment, read once at
// start. A machine without those instructions takes the same plain code, so
// the tests run it here too.
#pragma once

namespace ProcessorPaths {

// The environment variable that asks for the plain paths ("1", "true", "on" or
// "yes", as KESTRUN_TRACE takes them).
inline constexpr char kPlainPathsEnvironment[] = "KESTRUN_PLAIN_PATHS";

// The fast paths in force: each one the program was built with, the processor
// has, and the environment does not turn off.
struct CInForce
{
    bool vectorSteps = false;     // 128-bit vector steps (SSE2)
    bool wideVectors = false;     // 256-bit vector steps (AVX2)
    bool aesInstructions = false; // the AES round instructions (AES-NI)
};

// Whether a value of KESTRUN_PLAIN_PATHS (null when unset) asks for the plain paths.
bool IsPlainRequest(const char *value);

// What this processor and the environment allow, found anew.
CInForce Find();

// The paths of this run, found once as the program starts. A plain variable,
// not a function's static: the question is asked at every tag of a document,
// and a static's first-use guard made the scans save and restore registers on
// each call. Code that runs before it is set (another file's static
// initialisation) sees no fast path and takes the plain ones.
extern const CInForce g_inForce;

inline const CInForce &InForce()
{
    return g_inForce;
}

inline bool VectorSteps()
{
    return InForce().vectorSteps;
}

inline bool WideVectors()
{
    return InForce().wideVectors;
}

inline bool AesInstructions()
{
    return InForce().aesInstructions;
}

} // namespace ProcessorPaths
