package corvid.agent;

/** A -javaagent that leaves a mark: the options it was given, as a property. */
public class Agent {
    public static void premain(String options) {
        System.setProperty("corvid.agent.options", options == null ? "" : options);
    }
}
