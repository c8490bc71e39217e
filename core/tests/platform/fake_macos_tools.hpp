#pragma once

// The tests play the macOS tools with the stand-ins that the development sandbox uses too.
#include "dev/stand_in_tools.hpp"

namespace nb::test {

using FakeMacTools = dev::StandInTools;
using dev::BundleSpec;
using dev::executable_bytes;
using dev::genuine_codex;
using dev::genuine_switch;
using dev::legacy_codex;
using dev::make_bundle;
using dev::thin_macho;
using dev::ToolCall;
using dev::universal_macho;
using dev::xml_plist;

}  // namespace nb::test
