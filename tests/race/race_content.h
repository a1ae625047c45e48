// The race tests' content (the roster's car definitions and the headless oval), written once per test run.
#pragma once

#include <string>

const std::string& RaceContentFolder();  // empty when the content could not be written
// The same content with the AI knowledge of the oval for the roster cars the AI race tests drive (0, 9, 13, 10).
const std::string& AIContentFolder();

#if defined(__SANITIZE_ADDRESS__)
constexpr bool Sanitized = true;  // races under the sanitizers stay short
#else
constexpr bool Sanitized = false;
#endif
