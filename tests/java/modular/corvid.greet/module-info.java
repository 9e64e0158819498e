/** The service interface of the modular test application. */
module corvid.greet {
    exports corvid.greet;
}
