// Placeholder until the catalog is filled: bodies have their life.
#include "screens/catalog.h"

namespace zelvor {

void fillCatalog(Game& g) {
    for (int i = 1; i <= 5; ++i) g.catalog[6].life[i] = 100;
    for (int i = 1; i <= 5; ++i) g.catalog[3].capacity[i] = 1000;
}

}  // namespace zelvor
