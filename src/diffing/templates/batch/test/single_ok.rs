{{zelvane:flag_chain}}                                if single_ok {
                                    passed += 1;
{{zelvane:rank}}                                } else {
                                    failed += 1;
                                    let actual = if got.len() == 1 { format!("{:?}", &got[0]) } else { format!("{} results", got.len()) };
                                    mismatches.push(json_object(&[{{zelvane:head}}, ("actual", json_string(&actual))]));
                                }
