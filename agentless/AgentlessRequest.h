#pragma once
// The request side of the agent's wire protocol: the frame, the request line
// and its arguments, and the path form.
//
// Frame: a 4-byte little-endian length N (0..MAX_REQUEST_SIZE) and N bytes of
// Blowfish ciphertext (ECB, each block two little-endian words) of the
// request line in UTF-16LE, zero-padded; the line ends at its first zero
// character.

#include "util/KString.h"

class CBlowFish;

constexpr unsigned MAX_REQUEST_SIZE = 100000;

// The length field of a frame; false when it is above MAX_REQUEST_SIZE.
bool ParseRequestLength(const unsigned char bytes[4], unsigned& length);

// Deciphers N bytes into the request line and splits it at its first blank
// into the command word and the argument text (empty when there is no
// blank). A line with a zero character inside it (anything but zeros after
// its first zero) gives an empty command and argument text: an invalid
// command. False only when memory runs out.
bool DecodeRequest(CBlowFish& cipher, const unsigned char* data, unsigned length, KString& command,
                   KString& arguments);

// Splits the argument text at single blanks, left to right, into exactly
// `count` parts, the last keeping the rest of the line; two blanks give an
// empty part. False when fewer parts exist or the last is missing.
bool SplitArguments(const KString& text, int count, KString* parts);

// Maps a path argument to a local path.
//
// A path names this computer and a native path:
//     \\COMPUTER/abs/native/path      (also \\COMPUTER\/abs/native/path)
// The argument begins with two backslashes and the computer name (exact,
// case-sensitive); the text after the name, with any backslashes that follow
// it skipped, is
//     empty                  the computer itself (the level of the drives);
//     an absolute path       that path on this computer ('/' separates; a
//                            drive is named by its mount point, "/home/").
// Anything else (drive letters, relative paths, "." or ".." components, a
// path without the computer name) is invalid, so that no request reaches a
// file through a path other than the one it names, also inside a snapshot.
// `driveLevel` tells the computer itself (localPath is then empty).
bool MapAgentPath(const KString& argument, const KString& computerName, KString& localPath, bool& driveLevel);
