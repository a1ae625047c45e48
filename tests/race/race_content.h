// The race tests' content (the roster's car definitions and the headless oval), written once per test run.
#pragma once

#include <string>

const std::string& RaceContentFolder();  // empty when the content could not be written
