// ACE comments: a 15-bit length, a Huffman table and literals or copies
// whose source is found through a hash of the last two bytes.
#pragma once

#include <string>

// The comment text; false for a damaged comment.
bool DecodeAceComment(const std::string &packed, std::string &text);
