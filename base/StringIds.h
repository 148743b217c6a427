#pragma once
// Every id of the emulator's string table, by name. The names come from
// the string tables themselves (base/strings/*.inc, one MOVRA_STRING line
// per text), so an id is written down once, next to its text; no source
// file declares ids of its own.
//
// Kinds of names: IDS_SECTION_* and IDS_KEY_* are the settings file's
// section and key names, IDS_CONFIG_* the titles of the machine
// configurations, IDS_BLOCK_* the names of state-file blocks, the others
// messages, captions and file names.

enum StringId : unsigned {
#define MOVRA_STRING(name, id, text) name = id,
#include "base/strings/base.inc"
#include "base/strings/config.inc"
#include "base/strings/state.inc"
#include "base/strings/core.inc"
#include "base/strings/devices.inc"
#include "base/strings/diskimage.inc"
#include "base/strings/shell.inc"
#include "base/strings/settings.inc"
#include "base/strings/files.inc"
#include "base/strings/debugger.inc"
#undef MOVRA_STRING
};
