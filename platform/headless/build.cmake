# zelvor2-headless (filled in with the headless backend).
