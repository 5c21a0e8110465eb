// SPDX-License-Identifier: Apache-2.0
// kalvo-db export and import: the command line in front of the core's bulk transfer.
#pragma once

// Runs "kalvo-db export ..." or "kalvo-db import ..." (argv[1] names which); answers the exit
// status: 0 done, 1 refused or failed, 2 bad usage.
int BulkCommand(int argc, char** argv);
