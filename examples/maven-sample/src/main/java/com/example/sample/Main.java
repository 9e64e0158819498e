package com.example.sample;

import org.apache.commons.cli.CommandLine;
import org.apache.commons.cli.DefaultParser;
import org.apache.commons.cli.Options;
import org.apache.commons.cli.ParseException;

/** Greets the name given with --name and lists the other arguments. */
public final class Main {
    private Main() {}

    public static void main(String[] args) throws ParseException {
        Options options = new Options();
        options.addOption("n", "name", true, "whom to greet");
        CommandLine line = new DefaultParser().parse(options, args);
        System.out.println("Hello, " + line.getOptionValue("name", "world") + "!");
        for (String argument : line.getArgs()) {
            System.out.println("argument: " + argument);
        }
        System.out.println("version: " + Main.class.getPackage().getImplementationVersion());
    }
}
