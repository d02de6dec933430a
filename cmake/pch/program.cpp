// Only here to carry the precompiled header the test programs share.
int main()
{
    return 0;
}
