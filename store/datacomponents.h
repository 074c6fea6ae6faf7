#pragma once

// The program's data components, built once at start-up and handed to every window and handler
// object that reaches the tables. One set serves the whole program: the card index shows what
// Query1 holds, and the saves and look-ups of every window go through the same queries.

#include "store/dataset.h"

namespace store {

struct DataComponents
{
    explicit DataComponents(const Environment& environment)
        : Query1(environment), Query2(environment), Table1(environment), DataSource1(&Query1)
    {
        Query1.SetRequestLive(true);
    }

    TQuery Query1; // live results
    TQuery Query2;
    TTable Table1;
    TDataSource DataSource1; // Query1's, for the card index's grid
};

} // namespace store
