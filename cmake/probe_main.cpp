// An empty program: the link probes link one layer's library whole into it.
int main() { return 0; }
