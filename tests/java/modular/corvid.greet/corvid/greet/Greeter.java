package corvid.greet;

/** A service the application finds through the service loader. */
public interface Greeter {
    String greet(String who);
}
