// Which module format a file's first bytes name, for the loader's entry and the tools.
#pragma once

#include <cstddef>
#include <cstdint>

enum class ModuleFormat { unknown, xm, mod, s3m, it };

// The bytes every XM file begins with, and their count.
inline constexpr char xm_signature[] = "Extended Module: ";
inline constexpr size_t xm_signature_size = sizeof xm_signature - 1;

// Enough of a file to tell the formats apart: a MOD's tag ends at byte 1084.
inline constexpr size_t module_format_probe_bytes = 1084;
inline constexpr size_t mod_tag_offset = 1080;

// By the XM signature at 0, a MOD tag at 1080, "SCRM" at 44 (S3M) or "IMPM" at 0 (IT).
ModuleFormat module_format_of(const uint8_t* bytes, size_t size);

// The channels a MOD's four-byte tag names ("M.K." 4, "6CHN" 6, "FLT8" 8, "12CH" 12), 0 for
// bytes that are no tag the loader knows.
int mod_tag_channels(const uint8_t* tag);

// Why the player refuses a format it recognises but does not play, worded to follow a file's
// name: "is a Scream Tracker 3 module (S3M): ...". Null for the formats it plays.
const char* module_format_refusal(ModuleFormat format);
