    {
        let decoded = std::panic::catch_unwind(std::panic::AssertUnwindSafe(|| {{zelvane:decode}}));
        match decoded {
            Err(_) => skipped += 1,
            Ok({{zelvane:pattern}}) => {
                let built = std::panic::catch_unwind(std::panic::AssertUnwindSafe(|| {{zelvane:new_call}}));
                match built {
                    Err(_) => {
                        failed += 1;
                        mismatches.push(json_object(&[{{zelvane:head}}, ("actual", json_string("Rust panic in new"))]));
                    }
                    Ok(index) => {
                        let ran = std::panic::catch_unwind(std::panic::AssertUnwindSafe(|| index.run({{zelvane:args}})));
                        match ran {
                            Ok(Err(err)) => {
{{zelvane:on_error}}                            }
                            Ok(Ok(got)) => {
{{zelvane:on_ok}}                            }
                            Err(_) => {
                                failed += 1;
                                mismatches.push(json_object(&[{{zelvane:head}}, ("actual", json_string("Rust panic"))]));
                            }
                        }
                    }
                }
            }
        }
    }
