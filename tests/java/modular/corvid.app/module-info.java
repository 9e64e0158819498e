/** The modular test application: a service of its own, found by the loader. */
module corvid.app {
    requires corvid.greet;
    uses corvid.greet.Greeter;
    provides corvid.greet.Greeter with corvid.app.Hello;
}
