/*
    ZEM Quillbank - LTC to MTC converter and MIDI merger
    Copyright (C) 2026 ZEM. GPL-3.0-or-later.

    Holds a write lease on a file, as a file server does for a file that a client has open, and
    gives it up as soon as the kernel asks for it, for the tests that start the program on such a
    file. Argument: the file. Writes "held" once it holds the lease, then "asked" and "released";
    ends when it has let go, or after a minute.
*/

#include "support/LeaseHolder.h"

#include <cstdio>

#include <unistd.h>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }

    return LeaseHolder::hold (argv[1], LeaseHolder::Answer::letsGo, STDOUT_FILENO);
}
