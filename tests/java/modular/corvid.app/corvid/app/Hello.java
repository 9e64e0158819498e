package corvid.app;

import corvid.greet.Greeter;

public class Hello implements Greeter {
    @Override
    public String greet(String who) {
        return "Hello, " + who;
    }
}
