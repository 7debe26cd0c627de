// The copy store calling the downloader through a declaration of its own: its layer link must
// refuse it.
struct Fetcher;
void FetcherInit(Fetcher* fetcher);

void PlantedUpwardCall(Fetcher* fetcher) { FetcherInit(fetcher); }
